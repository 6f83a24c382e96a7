// The accessibility pass of every screen and dialog, light theme.
import { accessibilityPasses } from '../accessibility-pass.mjs';

accessibilityPasses('light');
