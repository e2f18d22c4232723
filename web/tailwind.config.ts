import type { Config } from "tailwindcss";

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  darkMode: "class",
  theme: {
    extend: {
      colors: {
        cream: { 50: "#fdfaf6", 100: "#f4ede2", 200: "#ecddd0", 300: "#dfc9b4", 700: "#8c654b" },
      },
    },
  },
  plugins: [],
} satisfies Config;
