import { useState } from "react";
import { respondToPermission, send, submitElicitation, submitUserInputResponse } from "../chat/send";
import { call } from "../bridge/commands";
import { get, updateComposer, updateTurn, useChatStore, uuid } from "../chat/store";
import { newChat } from "../chat/workspaces";
import type { PendingElicitation, Question } from "../chat/types";
import { openExternal } from "../bridge/transport";

function QuestionCard({ chatId, turnId, questions, prompt, userInputId, rawInput }: {
  chatId: string;
  turnId: string;
  userInputId: string;
  prompt?: string;
  questions: Question[];
  rawInput?: Record<string, unknown>;
}) {
  const [selected, setSelected] = useState<Record<number, string[]>>({});
  const [other, setOther] = useState<Record<number, string>>({});
  const list = questions.length ? questions : [{ question: prompt ?? "The agent needs your input." }];
  const answerOf = (i: number) => [...(selected[i] ?? []), ...(other[i]?.trim() ? [other[i].trim()] : [])].join(", ");
  const submit = () => {
    const answers: Record<string, string> = {};
    list.forEach((q, i) => {
      const a = answerOf(i);
      if (a) answers[q.question] = a;
    });
    void submitUserInputResponse(turnId, userInputId, { action: "submit", content: { ...(rawInput ?? {}), answers } });
  };
  return (
    <div className="card question-card" data-chat={chatId}>
      {list.map((q, i) => (
        <div key={i} className="question">
          {q.header && <div className="card-header">{q.header}</div>}
          <div className="card-title">{q.question}</div>
          {q.options?.map((o) => {
            const on = selected[i]?.includes(o.label);
            return (
              <button
                key={o.label}
                className={`option${on ? " selected" : ""}`}
                onClick={() => {
                  const current = selected[i] ?? [];
                  const next = q.multiSelect ? (on ? current.filter((l) => l !== o.label) : [...current, o.label]) : on ? [] : [o.label];
                  setSelected({ ...selected, [i]: next });
                  if (!q.multiSelect) setOther({ ...other, [i]: "" });
                }}
              >
                {o.label}
                {o.description && <span className="option-description">{o.description}</span>}
              </button>
            );
          })}
          <input
            placeholder="Other…"
            value={other[i] ?? ""}
            onChange={(e) => {
              setOther({ ...other, [i]: e.target.value });
              if (!q.multiSelect && e.target.value) setSelected({ ...selected, [i]: [] });
            }}
          />
        </div>
      ))}
      <div className="card-actions">
        <button onClick={() => void submitUserInputResponse(turnId, userInputId, { action: "decline" })}>Discard and exit</button>
        <button className="primary" onClick={submit}>
          Submit
        </button>
      </div>
    </div>
  );
}

// Carries a plan out in a new chat of the same workspace, with the plan attached as "plan.md".
async function handOffPlan(chatId: string, turnId: string, plan: string) {
  updateTurn(turnId, (t) => ({ ...t, plan: { ...t.plan!, resolved: true } }));
  updateComposer(chatId, { planMode: false });
  const chat = get().chats[chatId];
  if (!chat) return;
  const id = newChat(chat.workspaceId, chat.agentType, { draft: "Please implement this plan:" });
  const attachment = { id: uuid(), kind: "paste" as const, name: "plan.md", bytes: plan.length, content: plan };
  updateComposer(id, { attachments: [attachment], planMode: false });
  try {
    const base64 = btoa(String.fromCharCode(...new TextEncoder().encode(plan)));
    const cwd = get().workspaceCwds[chat.workspaceId] ?? null;
    const path = await call<string>("fs_write_attachment", { base64, ext: "md", workspaceCwd: cwd, fileName: "plan.md" });
    updateComposer(id, { attachments: [{ ...attachment, kind: "file", path, content: "" }] });
  } catch (error) {
    console.warn("[chat] plan hand-off attachment write failed", error);
  }
}

interface FieldSchema {
  type?: string;
  title?: string;
  description?: string;
  enum?: string[];
}

// A tool server's request for input: a form from its schema, or an address to open.
function ElicitationCard({ chatId, elicitation }: { chatId: string; elicitation: PendingElicitation }) {
  const schema = (elicitation.schema ?? {}) as { properties?: Record<string, FieldSchema>; required?: string[] };
  const fields = Object.entries(schema.properties ?? {});
  const [values, setValues] = useState<Record<string, string | boolean>>({});
  const content = () => {
    const out: Record<string, unknown> = {};
    for (const [name, field] of fields) {
      const v = values[name];
      if (v === undefined || v === "") continue;
      out[name] = field.type === "number" || field.type === "integer" ? Number(v) : v;
    }
    return out;
  };
  return (
    <div className="card elicitation-card">
      <div className="card-title">{elicitation.serverName} needs input</div>
      <div className="card-text">{elicitation.message}</div>
      {elicitation.mode === "url" && elicitation.url && (
        <button onClick={() => void openExternal(elicitation.url!).catch(() => {})}>Open {elicitation.url}</button>
      )}
      {fields.map(([name, field]) => (
        <label key={name} className="form-field">
          <span>
            {field.title ?? name}
            {schema.required?.includes(name) ? " *" : ""}
          </span>
          {field.type === "boolean" ? (
            <input type="checkbox" checked={values[name] === true} onChange={(e) => setValues({ ...values, [name]: e.target.checked })} />
          ) : field.enum ? (
            <select value={String(values[name] ?? "")} onChange={(e) => setValues({ ...values, [name]: e.target.value })}>
              <option value="" />
              {field.enum.map((o) => (
                <option key={o}>{o}</option>
              ))}
            </select>
          ) : (
            <input
              type={field.type === "number" || field.type === "integer" ? "number" : "text"}
              value={String(values[name] ?? "")}
              placeholder={field.description}
              onChange={(e) => setValues({ ...values, [name]: e.target.value })}
            />
          )}
        </label>
      ))}
      <div className="card-actions">
        <button onClick={() => void submitElicitation(chatId, elicitation, { action: "decline" })}>Decline</button>
        <button className="primary" onClick={() => void submitElicitation(chatId, elicitation, { action: "accept", content: content() })}>
          Accept
        </button>
      </div>
    </div>
  );
}

export function Cards({ chatId }: { chatId: string }) {
  const chat = useChatStore((s) => s.chats[chatId]);
  const planMode = useChatStore((s) => s.composers[chatId]?.planMode ?? false);
  if (!chat) return null;
  const permission = chat.pendingPermissions[0];
  const elicitation = chat.pendingElicitations[0];
  const asking = chat.turns.find((t) => t.pendingInput);
  const latest = chat.turns[chat.turns.length - 1];
  const plan = !asking && !chat.turns.some((t) => t.status === "streaming") && planMode && latest?.plan && !latest.plan.resolved ? latest : null;
  return (
    <div className="cards">
      {permission && (
        <div className="card permission-card">
          <div className="card-title">{permission.toolName} needs approval</div>
          {permission.description && <div className="card-text">{permission.description}</div>}
          <div className="card-actions">
            <button onClick={() => void respondToPermission(chatId, permission, "deny")}>Deny</button>
            <button className="primary" onClick={() => void respondToPermission(chatId, permission, "allow")}>
              Allow
            </button>
          </div>
        </div>
      )}
      {elicitation && <ElicitationCard key={elicitation.elicitationId} chatId={chatId} elicitation={elicitation} />}
      {asking?.pendingInput && (
        <QuestionCard
          chatId={chatId}
          turnId={asking.id}
          userInputId={asking.pendingInput.userInputId}
          prompt={asking.pendingInput.prompt}
          questions={asking.pendingInput.questions ?? []}
          rawInput={asking.pendingInput.rawInput}
        />
      )}
      {plan && (
        <div className="card plan-card">
          <div className="card-title">Plan ready.</div>
          <div className="card-actions">
            <button
              onClick={() => {
                void navigator.clipboard?.writeText(plan.plan!.plan);
              }}
            >
              Copy
            </button>
            <button title="Carry out the plan in a new chat" onClick={() => void handOffPlan(chatId, plan.id, plan.plan!.plan)}>
              Hand off
            </button>
            <button
              className="primary"
              title="Carry out the plan in this chat"
              onClick={() => {
                updateTurn(plan.id, (t) => ({ ...t, plan: { ...t.plan!, resolved: true } }));
                updateComposer(chatId, { planMode: false });
                void send(chatId, "Approved — go ahead and execute the plan.", [], { preserveComposer: true });
              }}
            >
              Approve
            </button>
          </div>
        </div>
      )}
    </div>
  );
}
