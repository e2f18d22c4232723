// The shared dialog panel is white; in the dark theme these dialogs take the theme's card
// colours, so their theme-coloured labels and fields stay readable.
export const themedModalClasses =
  "dark:bg-[var(--mw-card)] dark:border-[var(--mw-border-sub)] dark:[&_h2]:text-[var(--mw-text)] dark:[&_label]:text-gray-300 dark:[&>div]:border-[var(--mw-border)]";

// A ghost button's grey text is made for a light panel (2:1 on the dark card); on a themed
// panel or page it takes the theme's muted text instead.
export const themedGhostClasses = "dark:text-[var(--mw-text-muted)] dark:hover:bg-[var(--mw-elevated)]";
