// The document's input rules: no context menu over plain interface text, no modified or middle
// clicks on links, and no control characters typed into text fields.

const SCHEME = /^[a-z][a-z0-9+.-]*:/i;

export function allowsContextMenu(target: Element | null): boolean {
  for (let el = target; el; el = el.parentElement) {
    const tag = el.tagName;
    if (tag === "IMG" || tag === "INPUT" || tag === "TEXTAREA") return true;
    if (tag === "A" && SCHEME.test(el.getAttribute("href") ?? "")) return true;
    if ((el as HTMLElement).isContentEditable) return true;
  }
  return false;
}

// True for typed text made only of control characters or the keyboard's function-key range.
export function isJunkInput(data: string | null): boolean {
  if (!data) return false;
  for (const ch of data) {
    const c = ch.codePointAt(0)!;
    const control = (c < 32 && c !== 9 && c !== 10 && c !== 13) || c === 127;
    const functionKey = c >= 0xf700 && c <= 0xf8ff;
    if (!control && !functionKey) return false;
  }
  return true;
}

export function installInputPolicy(): void {
  document.addEventListener("contextmenu", (e) => {
    if (!allowsContextMenu(e.target as Element)) e.preventDefault();
  });
  document.addEventListener(
    "click",
    (e) => {
      const link = (e.target as Element)?.closest?.("a");
      if (link && (e.metaKey || e.ctrlKey || e.altKey || e.shiftKey)) e.preventDefault();
    },
    true,
  );
  document.addEventListener("auxclick", (e) => {
    if ((e.target as Element)?.closest?.("a")) e.preventDefault();
  });
  window.addEventListener(
    "beforeinput",
    (e) => {
      if ((e.inputType === "insertText" || e.inputType === "insertReplacementText") && isJunkInput(e.data)) {
        e.preventDefault();
        e.stopPropagation();
      }
    },
    true,
  );
}
