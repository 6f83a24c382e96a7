import { listen } from "../../bridge";
import type { MigrationRecoveryEvent } from "../../bridge/records";

// The start-up recovery speaks once, soon after the page listens: its word is
// kept from the moment this module loads (every screen loads at start), so
// the history shows it whenever it comes to be drawn.
let events: MigrationRecoveryEvent[] = [];
const subscribers = new Set<() => void>();

const changed = () => {
  for (const notify of [...subscribers]) notify();
};

listen<MigrationRecoveryEvent>("migration:recovery", (e) => {
  events = [...events.filter((x) => x.id !== e.id), e];
  changed();
});

export const recoveryEvents = (): MigrationRecoveryEvent[] => events;

export function subscribeRecovery(notify: () => void): () => void {
  subscribers.add(notify);
  return () => subscribers.delete(notify);
}

export function dismissRecovery(): void {
  events = [];
  changed();
}
