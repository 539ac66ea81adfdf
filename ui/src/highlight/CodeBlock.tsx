import { useEffect, useState } from "react";
import { highlight } from "./pool";
import { escapeHtml, resolveLanguage } from "./languages";

// A fenced code block: plain at once, coloured once the worker answers.
export function CodeBlock({ code, language }: { code: string; language?: string }) {
  const lang = resolveLanguage(language);
  const [html, setHtml] = useState<string | null>(null);
  useEffect(() => {
    setHtml(null);
    if (!lang) return;
    let live = true;
    const theme = document.documentElement.classList.contains("dark") ? "dark" : "light";
    highlight(code, lang, theme).then(
      (h) => live && setHtml(h),
      () => {},
    );
    return () => {
      live = false;
    };
  }, [code, lang]);
  return (
    <pre className="code-block" data-language={lang ?? undefined}>
      <code className="hljs" dangerouslySetInnerHTML={{ __html: html ?? escapeHtml(code) }} />
    </pre>
  );
}
