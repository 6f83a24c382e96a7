import { useCallback, useEffect, useState, type RefObject } from "react";

/** Closes a popup on a pointer press outside `ref` and on Escape while it is open. */
export function useDismiss(open: boolean, ref: RefObject<HTMLElement>, close: () => void): void {
  useEffect(() => {
    if (!open) return;
    const onPress = (e: PointerEvent) => {
      if (ref.current && !ref.current.contains(e.target as Node)) close();
    };
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") {
        e.stopPropagation();
        close();
      }
    };
    document.addEventListener("pointerdown", onPress, true);
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("pointerdown", onPress, true);
      document.removeEventListener("keydown", onKey, true);
    };
  }, [open, ref, close]);
}

/**
 * The open state of a popup inside `root` that `trigger` opens. `close(true)`
 * gives the focus back to the trigger. A press outside leaves the focus where
 * the user put it; Escape brings it back when it was inside.
 */
export function usePopup(root: RefObject<HTMLElement>, trigger: RefObject<HTMLElement>) {
  const [open, setOpen] = useState(false);
  const close = useCallback(
    (refocus: boolean) => {
      setOpen(false);
      if (refocus) trigger.current?.focus({ preventScroll: true });
    },
    [trigger],
  );
  const dismiss = useCallback(() => close(root.current?.contains(document.activeElement) ?? false), [close, root]);
  useDismiss(open, root, dismiss);
  return { open, setOpen, close };
}
