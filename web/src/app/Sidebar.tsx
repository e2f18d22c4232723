import { NavLink } from "react-router-dom";
import { classNames } from "../lib/classNames";
import { logoUrl } from "../lib/logo";
import { navItems } from "./navItems";

export function Sidebar() {
  return (
    <aside className="w-14 h-full shrink-0 flex flex-col bg-[var(--mw-bg)] border-r border-[var(--mw-border)]">
      <div className="py-4 flex justify-center border-b border-[var(--mw-border)]">
        <img src={logoUrl} alt="VANDREL 3D Dizor" className="w-8 h-8 object-contain rounded-lg" />
      </div>
      <nav className="flex-1 flex flex-col items-center py-3 gap-1">
        {navItems.map(({ path, icon: Icon, label }) => (
          // NavLink matches without regard to case and marks the current entry with aria-current.
          <NavLink
            key={path}
            to={path}
            title={label}
            className={({ isActive }) =>
              classNames(
                "w-10 h-10 rounded-xl flex items-center justify-center transition-colors",
                isActive
                  ? "text-mw-accent-text bg-mw-accent/20"
                  : "text-[var(--mw-text-dim)] hover:text-[var(--mw-text-muted)] hover:bg-[var(--mw-elevated)]",
              )
            }
          >
            <Icon size={18} />
          </NavLink>
        ))}
      </nav>
    </aside>
  );
}
