import type { Config } from "tailwindcss";

type ColorFn = (opts: { opacityValue?: string }) => string;

// The frame's colours live in CSS variables that switch with the theme. Tailwind 3 cannot put an
// opacity on an arbitrary value such as bg-[var(--mw-accent)]/10, so each variable is also a
// named colour whose opacity form mixes the variable with transparent: bg-mw-accent/10.
function variableColor(name: string): ColorFn {
  // Without a modifier Tailwind passes its own opacity variable; the plain colour is enough then.
  return ({ opacityValue }) =>
    opacityValue === undefined || opacityValue.startsWith("var(")
      ? `var(${name})`
      : `color-mix(in srgb, var(${name}) calc(${opacityValue} * 100%), transparent)`;
}

const mwVariables = [
  "bg",
  "card",
  "elevated",
  "border",
  "border-sub",
  "text",
  "text-muted",
  "text-faint",
  "text-dim",
  "accent",
  "accent-text",
] as const;

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  darkMode: "class",
  theme: {
    extend: {
      colors: {
        // Tailwind accepts colour functions at run time; its types only know strings.
        mw: Object.fromEntries(
          mwVariables.map((v) => [v, variableColor(`--mw-${v}`)]),
        ) as unknown as Record<string, string>,
        terracotta: {
          50: "#fdf3ed",
          100: "#fae3d3",
          200: "#f5c5a6",
          300: "#eda07a",
          400: "#e38158",
          500: "#d87c56",
          600: "#c0633d",
          700: "#9f4f31",
          900: "#623323",
        },
        cream: { 50: "#fdfaf6", 100: "#f4ede2", 200: "#ecddd0", 300: "#dfc9b4", 700: "#8c654b" },
        sage: {
          50: "#f2f6ef",
          100: "#e2ecdc",
          300: "#a3c195",
          400: "#8baa7c",
          500: "#6f9162",
          600: "#597450",
          700: "#475d41",
          900: "#303e2e",
        },
      },
      borderRadius: {
        xl: "1rem",
        "2xl": "1.25rem",
      },
      fontFamily: {
        display: ["Nunito", "sans-serif"],
      },
      boxShadow: {
        card: "0 1px 3px rgba(0, 0, 0, 0.06), 0 4px 16px rgba(0, 0, 0, 0.06)",
        warm: "0 4px 20px rgba(216, 124, 86, 0.15)",
      },
      keyframes: {
        fadeIn: {
          from: { opacity: "0", transform: "translateY(8px)" },
          to: { opacity: "1", transform: "translateY(0)" },
        },
        slideIn: {
          from: { opacity: "0", transform: "translateX(-8px)" },
          to: { opacity: "1", transform: "translateX(0)" },
        },
      },
      animation: {
        "fade-in": "fadeIn 0.2s ease-out",
        "slide-in": "slideIn 0.2s ease-out",
      },
    },
  },
  plugins: [],
} satisfies Config;
