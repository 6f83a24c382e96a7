// Scan records shared across screens, and the start-up answers of the back end.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { invoke } from "../bridge";
import type { DiskInfo, HealthScore } from "../bridge/records";
export type { DiskInfo, HealthScore };

export const SCAN_AREAS = [
  "junk", "bigFiles", "social", "system", "driverCleanup", "leftovers", "registry", "diskGrowth", "aiModels", "shellIcons",
] as const;
export type ScanArea = (typeof SCAN_AREAS)[number];

export interface ScanRecord {
  status: "idle" | "scanning" | "done" | "error";
  progress: number;
  fileCount: number;
  totalSize: number;
  error: string | null;
  lastUpdated: number;
}

export function initialScanRecord(now = Date.now()): ScanRecord {
  return { status: "idle", progress: 0, fileCount: 0, totalSize: 0, error: null, lastUpdated: now };
}

interface SharedState {
  scans: Record<ScanArea, ScanRecord>;
  updateScan: (area: ScanArea, patch: Partial<Omit<ScanRecord, "lastUpdated">>) => void;
  diskInfo: DiskInfo | null;
  healthScore: HealthScore | null;
  healthLoading: boolean;
  refreshCounter: number;
  /** After a deletion: reads the disk at once, then disk and health score again. */
  requestRefresh: () => void;
  /** The one-click scan: each screen scans when this moves to a new value above 0. */
  oneClickScan: number;
  startOneClickScan: () => void;
  /** The module whose card a finished scan opened. */
  expandedModule: string | null;
  setExpandedModule: (id: string | null) => void;
}

const SharedCtx = createContext<SharedState | null>(null);

export function useSharedState(): SharedState {
  const v = useContext(SharedCtx);
  if (!v) throw new Error("useSharedState used outside its provider");
  return v;
}

/** A screen's own scan record and a merge-update for it. */
export function useScanState(area: ScanArea): [ScanRecord, (patch: Partial<Omit<ScanRecord, "lastUpdated">>) => void] {
  const { scans, updateScan } = useSharedState();
  const update = useCallback((patch: Partial<Omit<ScanRecord, "lastUpdated">>) => updateScan(area, patch), [area, updateScan]);
  return [scans[area], update];
}

export function SharedStateProvider({ children }: { children: ReactNode }) {
  const [scans, setScans] = useState(() => {
    const now = Date.now();
    return Object.fromEntries(SCAN_AREAS.map((a) => [a, initialScanRecord(now)])) as Record<ScanArea, ScanRecord>;
  });
  const updateScan = useCallback((area: ScanArea, patch: Partial<Omit<ScanRecord, "lastUpdated">>) => {
    setScans((cur) => ({ ...cur, [area]: { ...cur[area], ...patch, lastUpdated: Date.now() } }));
  }, []);

  const [diskInfo, setDiskInfo] = useState<DiskInfo | null>(null);
  const [healthScore, setHealthScore] = useState<HealthScore | null>(null);
  const [healthLoading, setHealthLoading] = useState(true);
  const [refreshCounter, setRefreshCounter] = useState(0);
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);

  useEffect(() => {
    invoke("get_disk_info")
      .then((info) => alive.current && setDiskInfo(info))
      .catch((e) => console.error("获取磁盘信息失败:", e));
    setHealthLoading(true);
    invoke("get_health_score")
      .then((score) => alive.current && setHealthScore(score))
      .catch((e) => console.error("获取健康评分失败:", e))
      .finally(() => alive.current && setHealthLoading(false));
  }, [refreshCounter]);

  const requestRefresh = useCallback(() => {
    invoke("get_disk_info")
      .then((info) => alive.current && setDiskInfo(info))
      .catch((e) => console.error("刷新磁盘信息失败:", e));
    setRefreshCounter((n) => n + 1);
  }, []);

  const [oneClickScan, setOneClickScan] = useState(0);
  const startOneClickScan = useCallback(() => setOneClickScan((n) => n + 1), []);
  const [expandedModule, setExpandedModule] = useState<string | null>(null);

  const value = useMemo(
    () => ({
      scans, updateScan, diskInfo, healthScore, healthLoading, refreshCounter, requestRefresh,
      oneClickScan, startOneClickScan, expandedModule, setExpandedModule,
    }),
    [scans, updateScan, diskInfo, healthScore, healthLoading, refreshCounter, requestRefresh, oneClickScan, startOneClickScan, expandedModule],
  );
  return <SharedCtx.Provider value={value}>{children}</SharedCtx.Provider>;
}

/**
 * Runs `scan` whenever the one-click counter moves to a new value above 0.
 * A screen that mounts after a one-click scan does not start it again.
 */
export function useOneClickScan(scan: () => void): void {
  const { oneClickScan } = useSharedState();
  const seen = useRef(oneClickScan);
  const latest = useRef(scan);
  latest.current = scan;
  useEffect(() => {
    if (oneClickScan > 0 && oneClickScan !== seen.current) latest.current();
    seen.current = oneClickScan;
  }, [oneClickScan]);
}
