import { createContext, useContext } from "react";

export interface ScreenInfo {
  id: string;
  active: boolean;
}

export const ScreenCtx = createContext<ScreenInfo>({ id: "", active: true });

/** Whether the calling screen is the one on show. */
export function useIsActiveScreen(): boolean {
  return useContext(ScreenCtx).active;
}
