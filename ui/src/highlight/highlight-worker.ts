// Colours code off the interface thread: {id, code, lang, theme, lineNumbers} in, {id, html} or
// {id, error} out. highlight.js escapes the code it is given, so the HTML holds only its spans.
import hljs from "highlight.js/lib/common";

const LINE = '<span class="inline-block min-w-8 mr-4 select-none text-right text-muted-foreground/55">';

self.onmessage = (event: MessageEvent<{ id: number; code: string; lang: string; lineNumbers: boolean }>) => {
  const { id, code, lang, lineNumbers } = event.data;
  try {
    let html = hljs.highlight(code, { language: lang, ignoreIllegals: true }).value;
    if (lineNumbers) html = html.split("\n").map((line, i) => `${LINE}${i + 1}</span>${line}`).join("\n");
    self.postMessage({ id, html });
  } catch (error) {
    self.postMessage({ id, error: String((error as Error).message ?? error) });
  }
};
