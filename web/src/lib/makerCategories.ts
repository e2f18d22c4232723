export interface MakerCategoryOption {
  value: string;
  label: string;
  emoji: string;
}

export const makerCategories: readonly MakerCategoryOption[] = [
  { value: "functional", label: "Functional", emoji: "⚙️" },
  { value: "decorative", label: "Decorative", emoji: "🌸" },
  { value: "mechanical", label: "Mechanical", emoji: "🔧" },
  { value: "miniature", label: "Miniature", emoji: "🎲" },
  { value: "prop", label: "Prop", emoji: "🎭" },
  { value: "tool", label: "Tool", emoji: "🛠️" },
  { value: "replacement", label: "Replacement", emoji: "🔄" },
  { value: "gadget", label: "Gadget", emoji: "💡" },
  { value: "art", label: "Art", emoji: "🎨" },
  { value: "other", label: "Other", emoji: "📦" },
];
