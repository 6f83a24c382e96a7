import type { SearchEngine } from "./settings";

/** A path in its plain form: "\\?\UNC\" becomes "\\", "\\?\" goes away. */
export function plainPath(text: string): string {
  return text.split("\\\\?\\UNC\\").join("\\\\").split("\\\\?\\").join("");
}

export function searchUrl(engine: SearchEngine, query: string): string {
  const q = encodeURIComponent(plainPath(query));
  switch (engine) {
    case "google":
      return `https://www.google.com/search?q=${q}`;
    case "baidu":
      return `https://www.baidu.com/s?wd=${q}`;
    default:
      return `https://www.bing.com/search?q=${q}`;
  }
}
