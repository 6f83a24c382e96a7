import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { Dropdown } from "../Dropdown";
import { useFontSize, useSettings, useTheme } from "../preferences";
import {
  CUSTOM_FONT_MAX, CUSTOM_FONT_MIN, FONT_OFFSETS, parseTypedFontSize, type FontSizeLevel, type Settings, type ThemeMode,
} from "../settings";

const THEMES: [ThemeMode, LucideIcon][] = [
  ["light", Sun],
  ["dark", Moon],
  ["system", Monitor],
];
const LANGUAGE_OPTIONS: [Settings["language"], string][] = [
  ["zh", "zh"],
  ["zh-TW", "zhTW"],
  ["en", "en"],
  ["ja", "ja"],
];
const LEVELS: FontSizeLevel[] = ["standard", "medium", "large", "custom"];

function Row({ title, desc, children }: { title: string; desc: string; children: React.ReactNode }) {
  return (
    <div className="setting-row">
      <div className="setting-row__text">
        <div className="setting-row__title">{title}</div>
        <div className="setting-row__desc">{desc}</div>
      </div>
      <div className="setting-row__control">{children}</div>
    </div>
  );
}

function CustomSizeField() {
  const { t } = useTranslation();
  const { customSize, setCustomSize } = useFontSize();
  const [text, setText] = useState(String(customSize));
  useEffect(() => setText(String(customSize)), [customSize]);
  const commit = () => {
    const v = parseTypedFontSize(text);
    if (v === null) setText(String(customSize));
    else {
      setCustomSize(v);
      setText(String(v));
    }
  };
  const range = { min: CUSTOM_FONT_MIN, max: CUSTOM_FONT_MAX };
  return (
    <div className="setting-row setting-row--nested">
      <div className="setting-row__text">
        <div className="setting-row__title">{t("settings:general.fontSize.customTitle")}</div>
        <div className="setting-row__desc">{t("settings:general.fontSize.customRange", range)}</div>
      </div>
      <div className="setting-row__control number-field">
        <input
          type="number"
          min={CUSTOM_FONT_MIN}
          max={CUSTOM_FONT_MAX}
          step={1}
          value={text}
          title={t("settings:general.fontSize.customTooltip", range)}
          aria-label={t("settings:general.fontSize.customTooltip", range)}
          onChange={(e) => setText(e.target.value)}
          onBlur={commit}
          onKeyDown={(e) => {
            if (e.key === "Enter") (e.target as HTMLInputElement).blur();
          }}
        />
        <span>px</span>
      </div>
    </div>
  );
}

export function GeneralTab() {
  const { t } = useTranslation();
  const { settings, updateSettings } = useSettings();
  const { mode, setMode } = useTheme();
  const { level, customSize, setLevel } = useFontSize();
  return (
    <div className="settings-section">
      <h3 className="settings-section__heading">{t("settings:general.heading")}</h3>
      <div className="setting-card">
        <Row title={t("settings:general.theme.title")} desc={t("settings:general.theme.desc")}>
          <div className="segmented" role="radiogroup" aria-label={t("settings:general.theme.title")}>
            {THEMES.map(([m, Icon]) => (
              <button
                key={m}
                type="button"
                role="radio"
                aria-checked={mode === m}
                data-theme-option={m}
                className={`segmented__item segmented__item--icon${mode === m ? " is-active" : ""}`}
                title={t(`settings:general.theme.${m}`)}
                aria-label={t(`settings:general.theme.${m}`)}
                onClick={() => setMode(m)}
              >
                <Icon aria-hidden />
              </button>
            ))}
          </div>
        </Row>
        <Row title={t("settings:general.language.title")} desc={t("settings:general.language.desc")}>
          <Dropdown
            className="language-select"
            label={t("settings:general.language.title")}
            value={settings.language}
            options={LANGUAGE_OPTIONS.map(([value, key]) => ({ value, label: t(`settings:general.language.${key}`) }))}
            onChange={(v) => updateSettings({ language: v as Settings["language"] })}
          />
        </Row>
        <Row title={t("settings:general.fontSize.title")} desc={t("settings:general.fontSize.desc")}>
          <div className="segmented" role="radiogroup" aria-label={t("settings:general.fontSize.title")}>
            {LEVELS.map((l) => {
              const label = t(`settings:general.fontSize.${l}`);
              const extra = l === "custom" ? `${customSize}px` : `+${FONT_OFFSETS[l]}px`;
              return (
                <button
                  key={l}
                  type="button"
                  role="radio"
                  aria-checked={level === l}
                  data-font-size-option={l}
                  className={`segmented__item${level === l ? " is-active" : ""}`}
                  title={`${label} (${extra})`}
                  onClick={() => setLevel(l)}
                >
                  {label}
                </button>
              );
            })}
          </div>
        </Row>
        {level === "custom" ? <CustomSizeField /> : null}
      </div>
    </div>
  );
}
