import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, CheckCircle2, Info, X, XCircle } from "lucide-react";

export type ToastType = "success" | "error" | "warning" | "info";
export interface ToastInput {
  type: ToastType;
  title: string;
  description?: string;
  /** Milliseconds; 4000 when absent; 0 or less keeps it until closed. */
  duration?: number;
}
export interface Toast extends ToastInput { id: string }

export const DEFAULT_TOAST_MS = 4000;

export function toastId(now = Date.now(), random = Math.random): string {
  let tail = "";
  while (tail.length < 7) tail += random().toString(36).slice(2);
  return `toast-${now}-${tail.slice(0, 7)}`;
}

interface ToastService {
  showToast: (toast: ToastInput) => string;
  dismissToast: (id: string) => void;
}
const ToastCtx = createContext<ToastService | null>(null);

export function useToast(): ToastService {
  const v = useContext(ToastCtx);
  if (!v) throw new Error("useToast used outside its provider");
  return v;
}

const ICONS = { success: CheckCircle2, error: XCircle, warning: AlertTriangle, info: Info };

function ToastItem({ toast, onClose }: { toast: Toast; onClose: () => void }) {
  const { t } = useTranslation();
  const Icon = ICONS[toast.type];
  return (
    <div className={`toast toast--${toast.type}`} role={toast.type === "error" ? "alert" : "status"} data-toast-id={toast.id}>
      <Icon className="toast__icon" aria-hidden />
      <div className="toast__body">
        <div className="toast__title">{toast.title}</div>
        {toast.description ? <div className="toast__desc">{toast.description}</div> : null}
      </div>
      <button type="button" className="icon-button toast__close" onClick={onClose} aria-label={t("common:close")} title={t("common:close")}>
        <X aria-hidden />
      </button>
    </div>
  );
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());

  const dismissToast = useCallback((id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((x) => x.id !== id));
  }, []);

  const showToast = useCallback(
    (input: ToastInput) => {
      const toast: Toast = { ...input, id: toastId() };
      setToasts((list) => [...list, toast]);
      const duration = input.duration ?? DEFAULT_TOAST_MS;
      if (duration > 0) timers.current.set(toast.id, setTimeout(() => dismissToast(toast.id), duration));
      return toast.id;
    },
    [dismissToast],
  );

  useEffect(() => {
    const map = timers.current;
    return () => map.forEach((timer) => clearTimeout(timer));
  }, []);

  const value = useMemo(() => ({ showToast, dismissToast }), [showToast, dismissToast]);
  return (
    <ToastCtx.Provider value={value}>
      {children}
      <div className="toast-stack" aria-live="polite">
        {toasts.map((toast) => (
          <ToastItem key={toast.id} toast={toast} onClose={() => dismissToast(toast.id)} />
        ))}
      </div>
    </ToastCtx.Provider>
  );
}
