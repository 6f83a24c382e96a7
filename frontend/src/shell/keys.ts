import type { KeyboardEvent } from "react";

/**
 * Key handler for an element with role="button": Enter and Space act as a
 * click, as they do on a real button. Keys aimed at a control inside it (a
 * check box, a button) are left to that control.
 */
export function activateOnKey(run: () => void) {
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.target !== e.currentTarget) return;
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      run();
    }
  };
}
