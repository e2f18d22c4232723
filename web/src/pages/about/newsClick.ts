import type { MouseEvent } from "react";
import { openExternal } from "../../api/commandClient";
import type { ShowNotice } from "../../components/notices";
import { openLinkFailure } from "../../lib/failureText";
import { opensExternally } from "../../lib/opensExternally";

/**
 * Every click on a link in the news is the page's: the window never follows it, and it never
 * reaches the shell's own link opener on the body, which would open it a second time. An
 * address the opener takes opens in the default browser; any other opens nothing.
 */
export function onNewsClick(event: MouseEvent<HTMLElement>, notice: ShowNotice): void {
  const target = event.target instanceof Element ? event.target : null;
  const link = target?.closest("a, area");
  if (!link || !event.currentTarget.contains(link)) return;
  event.preventDefault();
  event.stopPropagation();
  const href = link.getAttribute("href");
  if (href && opensExternally(href)) {
    openExternal(href).catch((error: unknown) => notice(openLinkFailure(href, error)));
  }
}
