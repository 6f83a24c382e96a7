import { useRef, type ReactNode } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";

interface VirtualListProps<T> {
  items: readonly T[];
  /** Row height, or the estimate when `measure` is set. */
  rowHeight: number;
  /** Rows size themselves and are measured. */
  measure?: boolean;
  className?: string;
  rowClassName?: string;
  renderRow: (item: T, index: number) => ReactNode;
  /** A stable key per row (the index when absent). */
  getKey?: (item: T, index: number) => string;
}

const OVERSCAN_ROWS = 10;

/** A scrolling list that draws only the rows in view (and ten beyond). */
export function VirtualList<T>({ items, rowHeight, measure, className, rowClassName, renderRow, getKey }: VirtualListProps<T>) {
  const scrollRef = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: items.length,
    getScrollElement: () => scrollRef.current,
    estimateSize: () => rowHeight,
    overscan: OVERSCAN_ROWS,
    getItemKey: getKey ? (index) => getKey(items[index], index) : undefined,
  });
  return (
    <div className={`virtual-list${className ? ` ${className}` : ""}`} ref={scrollRef}>
      <div style={{ height: virtualizer.getTotalSize(), position: "relative" }}>
        {virtualizer.getVirtualItems().map((row) => (
          <div
            key={row.key}
            data-index={row.index}
            ref={measure ? virtualizer.measureElement : undefined}
            className={`virtual-list__row${rowClassName ? ` ${rowClassName}` : ""}`}
            style={{ height: measure ? undefined : rowHeight, transform: `translateY(${row.start}px)` }}
          >
            {renderRow(items[row.index], row.index)}
          </div>
        ))}
      </div>
    </div>
  );
}
