import type { ComponentType } from "react";

/**
 * Screens register themselves by folder: `src/screens/<id>/index.tsx` with a
 * default export is picked up for the module of that id.
 */
const found = import.meta.glob<{ default: ComponentType }>("../screens/*/index.tsx", { eager: true });

export const SCREENS: Record<string, ComponentType> = Object.fromEntries(
  Object.entries(found).map(([path, mod]) => [path.split("/").at(-2)!, mod.default]),
);
