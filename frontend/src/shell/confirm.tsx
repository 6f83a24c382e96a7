import { createContext, useCallback, useContext, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { AlertTriangle, X } from "lucide-react";
import { Modal } from "./Modal";

export interface ConfirmOptions {
  title: string;
  description?: ReactNode;
  /** Shown in an amber box, line breaks kept. */
  warning?: string;
  confirmText?: string;
  cancelText?: string;
  danger?: boolean;
}

type Confirm = (options: ConfirmOptions) => Promise<boolean>;
const ConfirmCtx = createContext<Confirm | null>(null);

/** Asks the user; resolves true on confirm, false on cancel, close or a click on the backdrop. */
export function useConfirm(): Confirm {
  const v = useContext(ConfirmCtx);
  if (!v) throw new Error("useConfirm used outside its provider");
  return v;
}

export function ConfirmProvider({ children }: { children: ReactNode }) {
  const { t } = useTranslation();
  const [options, setOptions] = useState<ConfirmOptions | null>(null);
  const [open, setOpen] = useState(false);
  const resolver = useRef<((ok: boolean) => void) | null>(null);

  const settle = useCallback((ok: boolean) => {
    resolver.current?.(ok);
    resolver.current = null;
    setOpen(false);
  }, []);

  const confirm = useCallback<Confirm>((opts) => {
    resolver.current?.(false);
    setOptions(opts);
    setOpen(true);
    return new Promise<boolean>((resolve) => {
      resolver.current = resolve;
    });
  }, []);

  const cancel = useCallback(() => settle(false), [settle]);

  return (
    <ConfirmCtx.Provider value={confirm}>
      {children}
      <Modal open={open} onClose={cancel} className="confirm-dialog" labelledBy="confirm-dialog-title">
        {options ? (
          <>
            <div className="dialog-header">
              <h2 id="confirm-dialog-title" className="dialog-title">{options.title}</h2>
              <button type="button" className="icon-button" onClick={cancel} aria-label={t("common:close")} title={t("common:close")}>
                <X aria-hidden />
              </button>
            </div>
            <div className="dialog-body">
              {options.description ? <div className="confirm-dialog__desc">{options.description}</div> : null}
              {options.warning ? (
                <div className="warning-box">
                  <AlertTriangle aria-hidden />
                  <span>{options.warning}</span>
                </div>
              ) : null}
            </div>
            <div className="dialog-footer">
              <button type="button" className="button" onClick={cancel} data-autofocus>
                {options.cancelText ?? t("common:cancel")}
              </button>
              <button
                type="button"
                className={`button ${options.danger ? "button--danger" : "button--primary"}`}
                onClick={() => settle(true)}
              >
                {options.confirmText ?? t("common:confirm")}
              </button>
            </div>
          </>
        ) : null}
      </Modal>
    </ConfirmCtx.Provider>
  );
}
