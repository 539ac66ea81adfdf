// The languages the highlight worker knows, with the names agents commonly write in code fences.
export const LANGUAGES = [
  "xml", "bash", "c", "cpp", "csharp", "css", "markdown", "diff", "ruby", "go", "graphql", "ini", "java", "javascript", "json",
  "kotlin", "less", "lua", "makefile", "perl", "objectivec", "php", "php-template", "plaintext", "python", "python-repl", "r",
  "rust", "scss", "shell", "sql", "swift", "yaml", "typescript", "vbnet", "wasm",
];

const ALIASES: Record<string, string> = {
  html: "xml", svg: "xml", sh: "bash", zsh: "bash", "c++": "cpp", cc: "cpp", h: "c", hpp: "cpp", cs: "csharp", md: "markdown",
  patch: "diff", rb: "ruby", golang: "go", toml: "ini", js: "javascript", jsx: "javascript", mjs: "javascript", cjs: "javascript",
  ts: "typescript", tsx: "typescript", kt: "kotlin", mk: "makefile", pl: "perl", objc: "objectivec", py: "python", rs: "rust",
  yml: "yaml", text: "plaintext", txt: "plaintext", console: "shell",
};

// The worker's name for a fence's language, or null when the worker does not know it.
export function resolveLanguage(name: string | undefined): string | null {
  if (!name) return null;
  const lower = name.toLowerCase();
  if (LANGUAGES.includes(lower)) return lower;
  return ALIASES[lower] ?? null;
}

export function escapeHtml(code: string): string {
  return code.replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]!);
}
