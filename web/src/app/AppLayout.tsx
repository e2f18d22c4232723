import type { ReactNode } from "react";
import { Sidebar } from "./Sidebar";
import { UpdateBanner } from "./UpdateBanner";

export interface AppLayoutProps {
  children?: ReactNode;
}

export function AppLayout({ children }: AppLayoutProps) {
  return (
    <div className="h-screen w-screen flex overflow-hidden bg-[var(--mw-bg)]">
      <Sidebar />
      <main className="flex-1 flex flex-col overflow-hidden bg-[var(--mw-bg)]">
        <UpdateBanner />
        {children}
      </main>
    </div>
  );
}
