import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Inbox, type LucideIcon } from "lucide-react";

interface EmptyStateProps {
  icon?: LucideIcon;
  title?: string;
  description?: ReactNode;
  tone?: "neutral" | "success";
  children?: ReactNode;
}

export function EmptyState({ icon: Icon = Inbox, title, description, tone = "neutral", children }: EmptyStateProps) {
  const { t } = useTranslation();
  return (
    <div className={`empty-state empty-state--${tone}`}>
      <div className="empty-state__icon"><Icon aria-hidden /></div>
      <div className="empty-state__title">{title ?? t("common:empty.title")}</div>
      <div className="empty-state__desc">{description ?? t("common:empty.description")}</div>
      {children}
    </div>
  );
}
