// Placeholder until this page is built: it holds the page's place in the frame.
export function ProjectsPage() {
  return <div className="flex-1 overflow-y-auto" />;
}
