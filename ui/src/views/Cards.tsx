import { useState } from "react";
import { respondToPermission, send, submitElicitation, submitUserInputResponse } from "../chat/send";
import { updateComposer, updateTurn, useChatStore } from "../chat/store";
import type { Question } from "../chat/types";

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
      {elicitation && (
        <div className="card elicitation-card">
          <div className="card-title">{elicitation.serverName} needs input</div>
          <div className="card-text">{elicitation.message}</div>
          <div className="card-actions">
            <button onClick={() => void submitElicitation(chatId, elicitation, { action: "decline" })}>Decline</button>
            <button className="primary" onClick={() => void submitElicitation(chatId, elicitation, { action: "accept", content: {} })}>
              Accept
            </button>
          </div>
        </div>
      )}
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
