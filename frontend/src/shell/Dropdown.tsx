import { useCallback, useId, useLayoutEffect, useRef, useState } from "react";
import { useDismiss } from "./useDismiss";
import { Check, ChevronDown } from "lucide-react";

export interface DropdownOption {
  value: string;
  label: string;
  title?: string;
}

interface DropdownProps {
  value: string;
  options: readonly DropdownOption[];
  onChange: (value: string) => void;
  label: string;
  className?: string;
  disabled?: boolean;
}

const UPWARD_BELOW_PX = 180;

/** Opens upward when little room is left below; closes on a choice, an outside press or Escape. */
export function Dropdown({ value, options, onChange, label, className, disabled }: DropdownProps) {
  const [open, setOpen] = useState(false);
  const [upward, setUpward] = useState(false);
  const rootRef = useRef<HTMLDivElement>(null);
  const listId = useId();
  const current = options.find((o) => o.value === value) ?? options[0];

  useLayoutEffect(() => {
    if (!open || !rootRef.current) return;
    const rect = rootRef.current.getBoundingClientRect();
    const below = window.innerHeight - rect.bottom;
    setUpward(below < UPWARD_BELOW_PX && rect.top > below);
  }, [open]);

  useDismiss(open, rootRef, useCallback(() => setOpen(false), []));

  return (
    <div className={`dropdown ${className ?? ""}${open ? " is-open" : ""}`} ref={rootRef}>
      <button
        type="button"
        className="dropdown__trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={label}
        title={current?.title}
        disabled={disabled}
        onClick={() => setOpen((o) => !o)}
      >
        <span className="dropdown__value">{current?.label}</span>
        <ChevronDown className="dropdown__chevron" aria-hidden />
      </button>
      {open ? (
        <ul id={listId} role="listbox" className={`dropdown__list${upward ? " dropdown__list--up" : ""}`} aria-label={label}>
          {options.map((o) => (
            <li
              key={o.value}
              role="option"
              aria-selected={o.value === value}
              title={o.title}
              className={`dropdown__option${o.value === value ? " is-selected" : ""}`}
              onClick={() => {
                setOpen(false);
                if (o.value !== value) onChange(o.value);
              }}
            >
              <span>{o.label}</span>
              {o.value === value ? <Check aria-hidden /> : null}
            </li>
          ))}
        </ul>
      ) : null}
    </div>
  );
}
