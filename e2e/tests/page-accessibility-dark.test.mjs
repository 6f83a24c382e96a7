// The accessibility pass of every screen and dialog, dark theme.
import { accessibilityPasses } from '../accessibility-pass.mjs';

accessibilityPasses('dark');
