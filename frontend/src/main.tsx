import { useCallback, useEffect, useState } from "react";
import { createRoot } from "react-dom/client";
import "./i18n";
import "./styles/index.css";
import { startBridgeSession } from "./bridge";
import { App } from "./shell/App";
import { LaunchExpired } from "./shell/LaunchExpired";
import { Splash, readInlineSplash } from "./shell/Splash";
import { restoreWindowAtStart, startWindowSizeSaving } from "./shell/windowState";

// The launch code leaves the address before anything else runs.
const session = startBridgeSession();

// The web view's own menu only where text can be selected or edited.
document.addEventListener("contextmenu", (e) => {
  const target = e.target as HTMLElement | null;
  const editable = target?.closest("input, textarea, [contenteditable=''], [contenteditable='true']");
  const selected = (window.getSelection()?.toString() ?? "") !== "";
  if (!editable && !selected) e.preventDefault();
});

const splash = readInlineSplash();
void session.then((open) => {
  if (!open) return;
  void restoreWindowAtStart();
  startWindowSizeSaving();
});

function Root() {
  const [ready, setReady] = useState(false);
  const [open, setOpen] = useState<boolean | null>(null);
  const done = useCallback(() => setReady(true), []);
  useEffect(() => {
    void session.then(setOpen);
  }, []);
  if (!ready || open === null) return <Splash themeClass={splash.themeClass} language={splash.language} onDone={done} />;
  return open ? <App /> : <LaunchExpired themeClass={splash.themeClass} language={splash.language} />;
}

createRoot(document.getElementById("root")!).render(<Root />);
