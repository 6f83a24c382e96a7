import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { invoke } from "../bridge";
import { Dropdown } from "./Dropdown";
import {
  defaultDrive, driveOptionLabel, driveTooltip, fallbackDriveTooltip, normaliseDriveValue, type LocalDrive,
} from "./drives";

interface DriveSelectorProps {
  /** The chosen drive ("C:"); undefined lets the selector pick the default. */
  value?: string;
  onChange: (drive: string) => void;
  disabled?: boolean;
}

export function DriveSelector({ value, onChange, disabled }: DriveSelectorProps) {
  const { t } = useTranslation();
  const [drives, setDrives] = useState<LocalDrive[]>([]);
  // The list is asked once; its answer picks the default only when the
  // screen has no drive by then.
  const latest = useRef({ value, onChange });
  latest.current = { value, onChange };
  useEffect(() => {
    let live = true;
    invoke("get_local_drives")
      .then((list) => {
        if (!live) return;
        const got = Array.isArray(list) ? list : [];
        setDrives(got);
        if (latest.current.value === undefined) latest.current.onChange(defaultDrive(got));
      })
      .catch((e) => {
        console.error("获取磁盘列表失败:", e);
        if (live && latest.current.value === undefined) latest.current.onChange("C:");
      });
    return () => {
      live = false;
    };
  }, []);

  const options = useMemo(
    () =>
      drives.length > 0
        ? drives.map((d) => ({ value: normaliseDriveValue(d.drive_letter), label: driveOptionLabel(d), title: driveTooltip(t, d) }))
        : [{ value: "C:", label: "C:", title: fallbackDriveTooltip(t) }],
    [drives, t],
  );
  const current = normaliseDriveValue(value ?? defaultDrive(drives));
  return (
    <Dropdown
      className="drive-selector"
      label={t("common:drive.label")}
      value={current}
      options={options}
      onChange={(v) => onChange(normaliseDriveValue(v))}
      disabled={disabled}
    />
  );
}
