import { invoke } from "../bridge/transport";

// Closes the chat's agent session; it starts again with the next message.
export async function close(chatId: string): Promise<void> {
  await invoke("close_chat", { sessionId: chatId, forgetRemoteMapping: false }).catch(() => {});
}
