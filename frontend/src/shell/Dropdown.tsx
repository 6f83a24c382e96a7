import { useEffect, useId, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import { stepIndex } from "./listKeys";
import { usePopup } from "./useDismiss";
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

/**
 * Opens upward when little room is left below; closes on a choice, an outside
 * press or Escape. From the keyboard: Arrow keys, Enter or Space open it;
 * inside, Arrow keys, Home and End move, Enter or Space choose, Escape and
 * Tab close; the focus returns to the button.
 */
export function Dropdown({ value, options, onChange, label, className, disabled }: DropdownProps) {
  const [upward, setUpward] = useState(false);
  const [active, setActive] = useState(0);
  const rootRef = useRef<HTMLDivElement>(null);
  const triggerRef = useRef<HTMLButtonElement>(null);
  const { open, setOpen, close } = usePopup(rootRef, triggerRef);
  const listRef = useRef<HTMLUListElement>(null);
  const listId = useId();
  const currentIndex = Math.max(0, options.findIndex((o) => o.value === value));
  const current = options[currentIndex];

  useLayoutEffect(() => {
    if (!open || !rootRef.current) return;
    const rect = rootRef.current.getBoundingClientRect();
    const below = window.innerHeight - rect.bottom;
    setUpward(below < UPWARD_BELOW_PX && rect.top > below);
  }, [open]);

  useEffect(() => {
    if (open) listRef.current?.focus({ preventScroll: true });
  }, [open]);

  useEffect(() => {
    if (!open) return;
    listRef.current?.querySelector<HTMLElement>(`[data-index="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [open, active]);


  const openAt = (index: number) => {
    setActive(index);
    setOpen(true);
  };

  const choose = (index: number) => {
    const o = options[index];
    close(true);
    if (o && o.value !== value) onChange(o.value);
  };

  const onTriggerKey = (e: KeyboardEvent<HTMLButtonElement>) => {
    if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      openAt(currentIndex);
    }
  };

  const onListKey = (e: KeyboardEvent<HTMLUListElement>) => {
    const next = stepIndex(e.key, active, options.length);
    if (next !== null) {
      e.preventDefault();
      setActive(next);
    } else if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      choose(active);
    } else if (e.key === "Tab") {
      close(false);
    }
  };

  return (
    <div className={`dropdown ${className ?? ""}${open ? " is-open" : ""}`} ref={rootRef}>
      <button
        ref={triggerRef}
        type="button"
        className="dropdown__trigger"
        aria-haspopup="listbox"
        aria-expanded={open}
        aria-controls={listId}
        aria-label={label}
        title={current?.title}
        disabled={disabled}
        onClick={() => (open ? close(false) : openAt(currentIndex))}
        onKeyDown={onTriggerKey}
      >
        <span className="dropdown__value">{current?.label}</span>
        <ChevronDown className="dropdown__chevron" aria-hidden />
      </button>
      {open ? (
        <ul
          ref={listRef}
          id={listId}
          role="listbox"
          tabIndex={-1}
          className={`dropdown__list${upward ? " dropdown__list--up" : ""}`}
          aria-label={label}
          aria-activedescendant={`${listId}-${active}`}
          onKeyDown={onListKey}
        >
          {options.map((o, i) => (
            <li
              key={o.value}
              id={`${listId}-${i}`}
              data-index={i}
              role="option"
              aria-selected={o.value === value}
              title={o.title}
              className={`dropdown__option${o.value === value ? " is-selected" : ""}${i === active ? " is-active" : ""}`}
              onMouseEnter={() => setActive(i)}
              onClick={() => choose(i)}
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
