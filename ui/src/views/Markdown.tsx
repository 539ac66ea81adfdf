import ReactMarkdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { openExternal } from "../bridge/transport";
import { isMediaLink, markRepeatedMedia, REPEATED_MEDIA, repairMarkdownTargets, resolveFileLink } from "../chat/fileLinks";
import { get, notify } from "../chat/store";
import { openFile } from "../chat/tabs";
import { CodeBlock } from "../highlight/CodeBlock";

// Agents' Markdown, rendered without raw HTML: nothing in a message can run script. Web links open
// in the user's browser; file links name a file of the workspace.
export function Markdown({ text, cwd }: { text: string; cwd: string | null }) {
  return (
    <div className="markdown">
      <ReactMarkdown
        remarkPlugins={[remarkGfm]}
        skipHtml
        components={{
          a({ href, children, title }) {
            const target = href ?? "";
            if (title === REPEATED_MEDIA) return null;
            const onClick = (e: React.MouseEvent) => {
              e.preventDefault();
              if (/^(https?:|mailto:|tel:)/i.test(target)) {
                openExternal(target).catch((error) => notify("error", "Could not open the link.", String(error.message ?? error)));
                return;
              }
              const file = resolveFileLink(target, cwd);
              const workspaceId = get().activeWorkspaceId;
              if (file && workspaceId) openFile(workspaceId, file.absPath, { line: file.line, column: file.column });
            };
            return (
              <a href={target} onClick={onClick} title={target}>
                {children}
              </a>
            );
          },
          pre({ children }) {
            return <>{children}</>;
          },
          code({ className, children }) {
            const text = String(children ?? "");
            const fence = /language-([\w+#.-]+)/.exec(className ?? "")?.[1];
            if (!fence && !text.includes("\n")) return <code>{children}</code>;
            return <CodeBlock code={text.replace(/\n$/, "")} language={fence} />;
          },
          img({ src, alt, title }) {
            if (title === REPEATED_MEDIA) return null;
            const path = typeof src === "string" ? src : "";
            const file = isMediaLink(path) ? resolveFileLink(path, cwd) : null;
            return (
              <button
                className="image-ref"
                onClick={() => {
                  const workspaceId = get().activeWorkspaceId;
                  if (file && workspaceId) openFile(workspaceId, file.absPath);
                }}
              >
                {alt || path || "image"}
              </button>
            );
          },
        }}
      >
        {markRepeatedMedia(repairMarkdownTargets(text), cwd)}
      </ReactMarkdown>
    </div>
  );
}
