// Keeps its cream colours in both themes.
export function LoadingScreen() {
  return (
    <div className="h-screen flex items-center justify-center bg-cream-100">
      <div className="text-center animate-fade-in">
        <div className="text-5xl">🗃️</div>
        <p className="font-display font-semibold text-lg text-terracotta-500">Loading VANDREL 3D Dizor…</p>
      </div>
    </div>
  );
}
