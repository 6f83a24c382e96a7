// The accessibility check of the page tests: axe-core's WCAG 2.1 A and AA
// rules on the page once it keeps still (a colour read mid-fade is a blend
// of two); critical and serious findings fail.
import { AxeBuilder } from '@axe-core/playwright';
import { settled } from './wait.mjs';

const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const FAILING = new Set(['critical', 'serious']);

/** The critical and serious violations on the page (or inside `within`), one line per element. */
export async function accessibilityFindings(page, { within } = {}) {
  await settled(page);
  let builder = new AxeBuilder({ page }).withTags(TAGS);
  if (within) builder = builder.include(within);
  const { violations } = await builder.analyze();
  const lines = [];
  for (const v of violations) {
    if (!FAILING.has(v.impact)) continue;
    for (const node of v.nodes) {
      const why = node.any.concat(node.all, node.none).map((c) => c.message).filter(Boolean)[0] ?? v.help;
      lines.push(`${v.id} (${v.impact}) ${node.target.join(' ')}: ${why}`);
    }
  }
  return lines;
}

/** Throws naming each rule and element when the page (or `within`) has a critical or serious violation. */
export async function assertAccessible(page, what, options) {
  const findings = await accessibilityFindings(page, options);
  if (findings.length) {
    throw new Error(`${what}: ${findings.length} accessibility violation(s)\n  ${findings.join('\n  ')}`);
  }
}
