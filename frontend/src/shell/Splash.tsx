import { useEffect, useState } from "react";
import i18n from "../i18n";
import { isLanguage } from "../i18n";

export const SPLASH_HOLD_MS = 1400;
export const SPLASH_DONE_MS = 1620;

/** Milliseconds left until the fade and until the hand-over, counted from the inline script. */
export function splashTimings(startedAt: unknown, now: number): { exitIn: number; doneIn: number } {
  const parsed =
    typeof startedAt === "number" ? startedAt : typeof startedAt === "string" && startedAt.trim() !== "" ? Number(startedAt) : NaN;
  const start = Number.isFinite(parsed) ? parsed : 0;
  const elapsed = Math.max(0, now - start);
  return { exitIn: Math.max(0, SPLASH_HOLD_MS - elapsed), doneIn: Math.max(0, SPLASH_DONE_MS - elapsed) };
}

/** What the inline script drew, read before React replaces it. */
export function readInlineSplash(): { themeClass: string; language: string } {
  const el = document.getElementById("initial-splash");
  const themeClass = el?.classList.contains("splash-screen--light") ? "splash-screen--light" : "splash-screen--dark";
  const lang = document.documentElement.dataset.splashLanguage;
  return { themeClass, language: isLanguage(lang) ? lang : "zh" };
}

/** The same markup as the inline script's, so the hand-over is invisible. */
export function Splash({ themeClass, language, onDone }: { themeClass: string; language: string; onDone: () => void }) {
  const [exiting, setExiting] = useState(false);
  useEffect(() => {
    const { exitIn, doneIn } = splashTimings(document.documentElement.dataset.splashStartedAt, performance.now());
    const a = setTimeout(() => setExiting(true), exitIn);
    const b = setTimeout(onDone, doneIn);
    return () => {
      clearTimeout(a);
      clearTimeout(b);
    };
  }, [onDone]);
  const slogan = i18n.getFixedT(language, "ui")("splashSlogan");
  return (
    <div
      id="initial-splash"
      className={`splash-screen ${themeClass}${exiting ? " splash-screen--exiting" : ""}`}
      role="status"
      aria-label="Marsolin"
    >
      <div className="splash-glow splash-glow--a" aria-hidden="true"></div>
      <div className="splash-glow splash-glow--b" aria-hidden="true"></div>
      <img className="splash-logo" src="/logo.svg" width={104} height={104} alt="" />
      <p className="splash-slogan">{slogan}</p>
    </div>
  );
}
