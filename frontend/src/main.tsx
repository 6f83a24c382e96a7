import { useCallback, useState } from "react";
import { createRoot } from "react-dom/client";
import "./i18n";
import "./styles/index.css";
import { initBridgeToken } from "./bridge";
import { App } from "./shell/App";
import { Splash, readInlineSplash } from "./shell/Splash";
import { restoreWindowAtStart, startWindowSizeSaving } from "./shell/windowState";

initBridgeToken();

// The web view's own menu only where text can be selected or edited.
document.addEventListener("contextmenu", (e) => {
  const target = e.target as HTMLElement | null;
  const editable = target?.closest("input, textarea, [contenteditable=''], [contenteditable='true']");
  const selected = (window.getSelection()?.toString() ?? "") !== "";
  if (!editable && !selected) e.preventDefault();
});

const splash = readInlineSplash();
void restoreWindowAtStart();
startWindowSizeSaving();

function Root() {
  const [ready, setReady] = useState(false);
  const done = useCallback(() => setReady(true), []);
  return ready ? <App /> : <Splash themeClass={splash.themeClass} language={splash.language} onDone={done} />;
}

createRoot(document.getElementById("root")!).render(<Root />);
