import { useTranslation } from "react-i18next";
import { formatSize, riskLevel } from "./format";

/** Risk as a coloured tag with its word, never colour alone. */
export function RiskTag({ level }: { level: number }) {
  const { t } = useTranslation();
  const { word, tint } = riskLevel(level);
  return <span className={`tag tag--${tint}`}>{t(`common:risk.${word}`)}</span>;
}

export function SizeText({ bytes }: { bytes: number }) {
  return <span className="num">{formatSize(bytes)}</span>;
}
