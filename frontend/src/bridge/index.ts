// The page's one door to the back end: commands, events, the window and the
// application facilities of the loopback shell.
import type { CommandName, CommandResult, InvokeArgs } from "./commands";
import { post } from "./transport";

export type { CommandArgs, CommandName, CommandResult, Commands } from "./commands";

export { listen } from "./events";
export type { EventHandler, Unlisten } from "./events";
export { startBridgeSession } from "./transport";

/** Sends a named command; rejects with the back end's error text as it comes. */
export function invoke<K extends CommandName>(command: K, ...args: InvokeArgs<K>): Promise<CommandResult<K>> {
  return post<CommandResult<K>>(`/ipc/${encodeURIComponent(command)}`, args[0] as Record<string, unknown> | undefined);
}

export interface PhysicalSize { width: number; height: number }
export interface PhysicalPosition { x: number; y: number }
export interface Monitor {
  position: PhysicalPosition;
  size: PhysicalSize;
  work_area: { position: PhysicalPosition; size: PhysicalSize };
  scale_factor: number;
}

function op<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  return post<T>(`/window/${name}`, args);
}

/** The page's own window. Queries answer physical pixels; set_size takes logical ones. */
export const appWindow = {
  minimize: () => op<null>("minimize"),
  maximize: () => op<null>("maximize"),
  unmaximize: () => op<null>("unmaximize"),
  close: () => op<null>("close"),
  startDragging: () => op<null>("start_dragging"),
  isMaximized: () => op<boolean>("is_maximized"),
  scaleFactor: () => op<number>("scale_factor"),
  innerSize: () => op<PhysicalSize>("inner_size"),
  outerSize: () => op<PhysicalSize>("outer_size"),
  outerPosition: () => op<PhysicalPosition>("outer_position"),
  currentMonitor: () => op<Monitor | null>("current_monitor"),
  setSize: (size: PhysicalSize) => op<null>("set_size", { width: size.width, height: size.height }),
  setMinSize: (size: PhysicalSize) => op<null>("set_min_size", { width: size.width, height: size.height }),
  setPosition: (pos: PhysicalPosition) => op<null>("set_position", { x: pos.x, y: pos.y }),
};

/** Window notifications carried on the events stream. */
export const windowEvents = {
  resized: "window:resized",
  moved: "window:moved",
  scaleChanged: "window:scale-changed",
  focus: "window:focus",
} as const;

export interface ScaleChangedPayload { scale_factor: number; size: PhysicalSize }
export interface FocusPayload { focused: boolean }

function appOp<T>(name: string, args?: Record<string, unknown>): Promise<T> {
  return post<T>(`/app/${name}`, args);
}

export const app = {
  version: () => appOp<string>("version"),
  identifier: () => appOp<string>("identifier"),
  openUrl: (url: string) => appOp<null>("open_url", { url }),
  revealItem: (path: string) => appOp<null>("reveal_item", { path }),
  exit: (code: number) => appOp<null>("exit", { code }),
  restart: () => appOp<null>("restart"),
};
