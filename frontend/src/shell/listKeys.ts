/**
 * Where Up, Down, Home and End move in a list of `count` items from `index`
 * (kept inside the list, no wrapping); null for any other key.
 */
export function stepIndex(key: string, index: number, count: number): number | null {
  const last = count - 1;
  switch (key) {
    case "ArrowDown":
      return Math.min(last, index + 1);
    case "ArrowUp":
      return Math.max(0, index - 1);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}
