import i18n from "../i18n";

/**
 * Shown instead of the application when this page's launch code was already
 * used or had expired (a reload, a copied address): the page has no session
 * and sends nothing.
 */
export function LaunchExpired({ themeClass, language }: { themeClass: string; language: string }) {
  const text = i18n.getFixedT(language, "ui")("launchExpired");
  return (
    <div className={`splash-screen ${themeClass}`} role="alert" data-launch-expired="">
      <div className="splash-glow splash-glow--a" aria-hidden="true"></div>
      <div className="splash-glow splash-glow--b" aria-hidden="true"></div>
      <img className="splash-logo" src="/logo.svg" width={104} height={104} alt="" />
      <p className="splash-slogan">{text}</p>
    </div>
  );
}
