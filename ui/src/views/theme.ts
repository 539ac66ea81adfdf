import { useEffect } from "react";
import { insideShell, invoke } from "../bridge/transport";
import { useChatStore } from "../chat/store";

let lastBackground: string | null = null;

// The native window paints the document's background behind the page, so a theme change never
// flashes the other variant.
function setWindowBackground(resolved: "light" | "dark"): void {
  const color = resolved === "dark" ? "#161617" : "#ffffff";
  if (color === lastBackground || !insideShell()) return;
  lastBackground = color;
  void invoke("plugin:window|set_background_color", { value: color }).catch(() => {});
}

// The theme provider: the stored setting wins once the settings are loaded, and the mirror follows.
export function useTheme(): void {
  const stored = useChatStore((s) => s.settings.theme);
  useEffect(() => {
    let theme: string;
    try {
      theme = localStorage.getItem("klavora-theme") ?? "dark";
    } catch {
      theme = "dark";
    }
    if (stored === "light" || stored === "dark" || stored === "system") {
      theme = stored;
      try {
        localStorage.setItem("klavora-theme", theme);
      } catch {
        // best effort
      }
    }
    if (theme !== "light" && theme !== "dark" && theme !== "system") theme = "dark";
    const query = window.matchMedia("(prefers-color-scheme:dark)");
    const apply = () => {
      const resolved = theme === "dark" || (theme === "system" && query.matches) ? "dark" : "light";
      const root = document.documentElement;
      if (!root.classList.contains(resolved)) {
        root.classList.remove("light", "dark");
        root.classList.add(resolved);
      }
      if (root.style.colorScheme !== resolved) root.style.colorScheme = resolved;
      setWindowBackground(resolved);
    };
    apply();
    if (theme !== "system") return;
    query.addEventListener("change", apply);
    return () => query.removeEventListener("change", apply);
  }, [stored]);
}
