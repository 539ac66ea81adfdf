import { useEffect, useState } from "react";
import { windowLabel } from "../bridge/transport";
import { settle, startEventHub } from "../chat/eventHub";
import { initialSound, storedSound, setNotificationSound } from "../chat/sounds";
import { chatStore, initialState, set, useChatStore } from "../chat/store";
import { loadSettings, refreshChatList, refreshProjects, refreshWorkspaces, selectWorkspace } from "../chat/workspaces";
import { syncDetachedChatIds, startDetachedWindow } from "../chat/detached";
import { startScheduler } from "../chat/scheduler";
import { loadFlags } from "../chat/sidebar";
import { flushTabState, loadTabState } from "../chat/tabs";
import { FirstRunSetup } from "../settings/FirstRunSetup";
import { BootSplash } from "./BootSplash";
import { ChatPane } from "./ChatPane";
import { MainWindow } from "./MainWindow";
import { Notices } from "./Notices";
import { useTheme } from "./theme";

chatStore.setState(initialState(windowLabel()));

async function bootWindow(): Promise<void> {
  try {
    set({ notificationSound: initialSound(localStorage) });
  } catch {
    // storage unavailable: the default sound stays
  }
  await Promise.all([loadSettings(), refreshProjects(), refreshWorkspaces(), refreshChatList()]);
  await setNotificationSound(storedSound(chatStore.getState().settings.notification_chime));
  loadFlags(chatStore.getState().settings);
  loadTabState();
  const s = chatStore.getState();
  if (s.detachedChatId) {
    await startDetachedWindow(s.detachedChatId);
    return;
  }
  await syncDetachedChatIds();
  settle();
  const first = s.workspaces.find((w) => w.state !== "archived");
  if (first) selectWorkspace(first.id);
}

export function App() {
  const [booted, setBooted] = useState(false);
  const settingsLoaded = useChatStore((s) => s.settingsLoaded);
  const dismissed = useChatStore((s) => s.settings.provider_setup_dismissed === true);
  const detached = useChatStore((s) => s.detachedChatId);
  useTheme();

  useEffect(() => {
    const stop = startEventHub();
    // Scheduled tasks run from the main window only.
    const stopScheduler = chatStore.getState().detachedChatId ? () => {} : startScheduler();
    void bootWindow().finally(() => setBooted(true));
    const focus = () => set({ focused: true });
    const blur = () => set({ focused: false });
    window.addEventListener("focus", focus);
    window.addEventListener("blur", blur);
    window.addEventListener("pagehide", flushTabState);
    return () => {
      stop();
      stopScheduler();
      window.removeEventListener("focus", focus);
      window.removeEventListener("blur", blur);
      window.removeEventListener("pagehide", flushTabState);
    };
  }, []);

  if (!booted || !settingsLoaded) return <BootSplash />;
  if (detached)
    return (
      <div className="detached-window">
        <ChatPane chatId={detached} />
        <Notices />
      </div>
    );
  if (!dismissed)
    return (
      <>
        <FirstRunSetup />
        <Notices />
      </>
    );
  return (
    <>
      <MainWindow />
      <Notices />
    </>
  );
}
