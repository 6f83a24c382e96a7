import { useTranslation } from "react-i18next";
import {
  AppWindow, Bot, Copy, FileX2, HardDrive, Megaphone, MessageCircle, MousePointerClick, PackageOpen, Power, Sparkles, Truck,
  type LucideIcon,
} from "lucide-react";

const ITEMS: [string, LucideIcon][] = [
  ["junkClean", Sparkles],
  ["bigFiles", HardDrive],
  ["duplicates", Copy],
  ["unusedApps", AppWindow],
  ["shred", FileX2],
  ["social", MessageCircle],
  ["appMigration", Truck],
  ["leftovers", PackageOpen],
  ["aiTools", Bot],
  ["startupApps", Power],
  ["windowsAds", Megaphone],
  ["contextMenu", MousePointerClick],
];

export function GuideTab() {
  const { t } = useTranslation();
  return (
    <div className="settings-section">
      <h3 className="settings-section__heading">{t("settings:guide.heading")}</h3>
      <ul className="guide-list">
        {ITEMS.map(([key, Icon]) => (
          <li key={key} className="guide-item" data-guide-item={key}>
            <span className="guide-item__icon"><Icon aria-hidden /></span>
            <div>
              <div className="guide-item__title">{t(`settings:guide.items.${key}.title`)}</div>
              <div className="guide-item__desc">{t(`settings:guide.items.${key}.desc`)}</div>
            </div>
          </li>
        ))}
      </ul>
      <h3 className="settings-section__heading">{t("settings:guide.disclaimer.title")}</h3>
      <p className="settings-section__text">{t("settings:guide.disclaimer.text")}</p>
    </div>
  );
}
