// Automatic project icons: an icon not yet used by another project, else a monogram in a colour
// that is far from the colours already in use.

export const ICON_GROUPS = [
  ["clapperboard", "film", "camera", "music", "sparkles", "palette", "rocket", "code", "terminal", "box"],
  ["leaf", "flame", "globe", "star", "heart", "zap", "anchor", "compass", "feather", "gem"],
];

const MONOGRAM_HUES = [8, 32, 52, 96, 150, 178, 204, 232, 262, 292, 318, 342];

export function hueOf(icon: string | null | undefined): number | null {
  const m = /^monogram:hsl\((\d+(?:\.\d+)?) /.exec(icon ?? "");
  return m ? Number(m[1]) : null;
}

const hueDistance = (a: number, b: number) => Math.min(Math.abs(a - b), 360 - Math.abs(a - b));

export function monogram(hue: number): string {
  return `monogram:hsl(${Math.round(hue)} 45% 32%)`;
}

// The icon for a new project, given the icons other projects use.
export function pickProjectIcon(used: (string | null | undefined)[], random: () => number = Math.random): string {
  for (const group of ICON_GROUPS) {
    const free = group.filter((name) => !used.includes(`lucide:${name}`));
    if (free.length) return `lucide:${free[Math.floor(random() * free.length)]}`;
  }
  const hues = used.map(hueOf).filter((h): h is number => h !== null);
  const fresh = MONOGRAM_HUES.filter((h) => !hues.includes(h));
  if (fresh.length) return monogram(fresh[Math.floor(random() * fresh.length)]);
  for (let i = 0; i < 32; i++) {
    const hue = random() * 360;
    if (hues.every((h) => hueDistance(h, hue) >= 25)) return monogram(hue);
  }
  return monogram(random() * 360);
}
