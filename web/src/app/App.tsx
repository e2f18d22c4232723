export default function App() {
  return <div className="h-screen bg-cream-100">Loading VANDREL 3D Dizor…</div>;
}
