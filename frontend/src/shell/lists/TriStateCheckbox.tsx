import { useEffect, useRef } from "react";

/** "locked": a crossed box that cannot be ticked. */
export type TickState = "all" | "some" | "none" | "locked";

interface TriStateCheckboxProps {
  state: TickState;
  onToggle?: () => void;
  label?: string;
  title?: string;
  disabled?: boolean;
  className?: string;
}

/** A native check box with a partly-ticked state; a click never reaches the row under it. */
export function TriStateCheckbox({ state, onToggle, label, title, disabled, className }: TriStateCheckboxProps) {
  const ref = useRef<HTMLInputElement>(null);
  useEffect(() => {
    if (ref.current) ref.current.indeterminate = state === "some";
  }, [state]);
  return (
    <input
      ref={ref}
      type="checkbox"
      className={`tick${state === "locked" ? " is-locked" : ""}${className ? ` ${className}` : ""}`}
      checked={state === "all"}
      disabled={disabled || state === "locked"}
      aria-label={label}
      title={title}
      data-state={state}
      onChange={() => onToggle?.()}
      onClick={(e) => e.stopPropagation()}
    />
  );
}
