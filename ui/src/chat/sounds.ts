// The notification sounds and the routine that tells the user about a chat event.
import { call } from "../bridge/commands";
import { insideShell, invoke } from "../bridge/transport";
import { get, notify, set } from "./store";

export const SOUNDS: { id: string; label: string; file: string | null }[] = [
  { id: "off", label: "Off", file: null },
  { id: "train", label: "Inbound Train", file: "/sounds/inbound-train.mp3" },
  { id: "platform-arrival", label: "Platform Arrival", file: "/sounds/platform-arrival.mp3" },
  { id: "subway", label: "Subway", file: "/sounds/subway.mp3" },
  { id: "transit-melody", label: "Transit Melody", file: "/sounds/transit-melody.mp3" },
  { id: "platform-bell", label: "Platform Bell", file: "/sounds/platform-bell.mp3" },
  { id: "rising-chime", label: "Rising Chime", file: "/sounds/rising-chime.mp3" },
  { id: "crystal", label: "Crystal", file: "/sounds/crystal.mp3" },
  { id: "knock", label: "Knock", file: "/sounds/knock.mp3" },
  { id: "pop", label: "Pop", file: "/sounds/pop.mp3" },
  { id: "click", label: "Click", file: "/sounds/click.mp3" },
];

const IDS = SOUNDS.map((s) => s.id);
const MIRROR = "klavora-notification-sound";

// The choice a window starts with, from local storage alone.
export function initialSound(storage: Pick<Storage, "getItem">): string {
  const mirror = storage.getItem(MIRROR);
  if (mirror && IDS.includes(mirror)) return mirror;
  const legacy = storage.getItem("klavora-sound-enabled");
  if (legacy === "false") return "off";
  if (legacy === "true") return "train";
  return "train";
}

// The choice that the stored setting `notification_chime` gives.
export function storedSound(value: unknown): string {
  if (value === false || value === "off") return "off";
  if (typeof value === "string" && value !== "chime" && IDS.includes(value)) return value;
  return "train";
}

export async function setNotificationSound(id: string): Promise<void> {
  if (get().notificationSound === id) return;
  try {
    localStorage.setItem(MIRROR, id);
  } catch {
    // the mirror is best effort
  }
  set({ notificationSound: id });
  try {
    await invoke("settings_set", { key: "notification_chime", value: JSON.stringify(id) });
  } catch (error) {
    console.error("saveSetting(notification_chime) failed:", error);
  }
}

const elements = new Map<string, HTMLAudioElement>();
let primed = false;

function element(id: string): HTMLAudioElement {
  const file = SOUNDS.find((s) => s.id === id)?.file ?? "/sounds/inbound-train.mp3";
  let audio = elements.get(id);
  if (!audio) {
    audio = new Audio(file);
    audio.preload = "auto";
    audio.volume = 0.75;
    audio.addEventListener("error", () => console.warn("[sound] audio element error", id, file, audio?.error?.code));
    elements.set(id, audio);
  }
  return audio;
}

export function primeChime(): void {
  if (typeof Audio === "undefined") return;
  primed = true;
  for (const s of SOUNDS) {
    if (!s.file) continue;
    try {
      element(s.id).load();
    } catch (error) {
      console.warn("[sound] prime load failed", error);
    }
  }
}

export function playChime(id: string): void {
  if (id === "off") return;
  if (typeof Audio === "undefined") {
    console.warn("[sound] HTMLAudioElement unavailable");
    return;
  }
  if (!primed) console.warn("[sound] not primed — call primeChime() from a user gesture so WebKit unlocks audio.");
  const audio = element(id);
  try {
    audio.currentTime = 0;
  } catch {
    // rewinding is best effort
  }
  let playing: Promise<void> | undefined;
  try {
    playing = audio.play();
  } catch {
    playing = Promise.reject();
  }
  // Older engines answer play() without a promise.
  Promise.resolve(playing).then(
    () => console.debug("[sound] played"),
    () => console.warn("[sound] play() rejected"),
  );
}

async function muted(key: string): Promise<boolean> {
  try {
    const value = await invoke<string | null>("settings_get", { key });
    return value != null && JSON.parse(value) === true;
  } catch {
    return get().settings[key] === true;
  }
}

export interface UserNotice {
  chatId?: string;
  workspaceId?: string;
  sound?: string;
  banner?: { title?: string; subtitle?: string; body?: string; chatId?: string };
}

let permissionGranted = false;

export async function notifyUser(request: UserNotice): Promise<void> {
  const sound = request.sound && request.sound !== "off" ? request.sound : undefined;
  if (!sound && !request.banner) return;
  const [chatMuted, workspaceMuted] = await Promise.all([
    request.chatId ? muted(`notification_mute:chat:${request.chatId}`) : false,
    request.workspaceId ? muted(`notification_mute:workspace:${request.workspaceId}`) : false,
  ]);
  if (chatMuted || workspaceMuted) return;
  if (sound) playChime(sound);
  if (!request.banner || !insideShell()) return;
  if (!permissionGranted) {
    try {
      permissionGranted = (await invoke<boolean>("plugin:notification|is_permission_granted")) === true;
    } catch {
      permissionGranted = true;
    }
  }
  if (!permissionGranted) return;
  const b = request.banner;
  const args: Record<string, unknown> = { title: b.title?.trim() || "Klavora" };
  if (b.subtitle?.trim()) args.subtitle = b.subtitle.trim();
  if (b.body?.trim()) args.body = b.body.trim();
  if (b.chatId) args.chatId = b.chatId;
  try {
    await call("desktop_notification", args);
  } catch (error) {
    console.warn("[notify] send failed", error);
  }
}

// The alert for a chat event: the window's sound, and a banner while banners are on.
export function alertChat(chatId: string, label: string | null, body: string): void {
  const s = get();
  const chat = s.chats[chatId];
  const workspace = s.workspaces.find((w) => w.id === chat?.workspaceId);
  const subtitle = label ? (chat?.title ? `${chat.title}: ${label}` : label) : chat?.title;
  void notifyUser({
    chatId,
    workspaceId: chat?.workspaceId,
    sound: s.notificationSound,
    banner: s.desktopNotifications ? { title: workspace?.name ?? "Klavora", subtitle, body, chatId } : undefined,
  });
}

// Called with every send from a composer: makes sure banners may be shown and primes them.
export async function primeNotifications(): Promise<void> {
  if (!get().desktopNotifications || !insideShell()) return;
  try {
    if (!permissionGranted) permissionGranted = (await invoke<boolean>("plugin:notification|is_permission_granted")) === true;
    if (!permissionGranted) permissionGranted = (await invoke<string>("plugin:notification|request_permission")) === "granted";
    await invoke("desktop_notification_prime");
  } catch (error) {
    console.warn("[notify] prime failed", error);
  }
}

const MUTE = (scope: "chat" | "workspace", id: string) => `notification_mute:${scope}:${id}`;

export function isMuted(scope: "chat" | "workspace", id: string): boolean {
  return get().settings[MUTE(scope, id)] === true;
}

export async function setMuted(scope: "chat" | "workspace", id: string, muted: boolean): Promise<void> {
  const key = MUTE(scope, id);
  set((s) => ({ settings: { ...s.settings, [key]: muted } }));
  try {
    await invoke("settings_set", { key, value: JSON.stringify(muted) });
    await invoke("plugin:event|emit", { event: "notification-mute:changed", payload: { scope, id } }).catch((e) => console.warn("[notifications] mute broadcast failed", e));
  } catch (error) {
    notify("error", "Could not update notifications", String((error as Error).message ?? error));
  }
}
