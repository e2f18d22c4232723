import { type ReactNode } from "react";
import { useNavigate } from "react-router-dom";
import { EllipsisVertical, Pen, Trash2 } from "lucide-react";
import type { Project } from "../../api/types";
import { CardMenu, useCardMenu } from "../../components/CardMenu";
import { activateOnKey } from "../../lib/activateOnKey";
import { countLabel } from "../../lib/countLabel";
import { formatDate } from "../../lib/format";

export interface ProjectCardProps {
  project: Project;
  onEdit?: (project: Project) => void;
  onDelete?: (project: Project) => void;
}

/** The tile's ground and border, also of its menu and of the placeholders; dark with the theme. */
export const tileColours = "bg-white border-cream-200 dark:bg-gray-800 dark:border-gray-700";

export function ProjectCard({ project, onEdit, onDelete }: ProjectCardProps) {
  const navigate = useNavigate();
  const { menu, anchor: menuButton, close: closeMenu, button: menuButtonProps } = useCardMenu();

  const entry = (
    callback: ((project: Project) => void) | undefined,
    icon: ReactNode,
    text: string,
    colours: string,
  ) =>
    callback && (
      <button
        type="button"
        role="menuitem"
        onClick={() => {
          closeMenu();
          callback(project);
        }}
        className={`w-full flex items-center gap-2 px-3 py-2 text-xs focus-ring ${colours}`}
      >
        {icon} {text}
      </button>
    );

  const open = () => navigate(`/projects/${project.id}`);

  return (
    <div
      role="link"
      tabIndex={0}
      aria-label={project.name}
      onClick={open}
      onKeyDown={activateOnKey(open)}
      className={`group relative rounded-2xl border shadow-card p-4 cursor-pointer card-hover focus-ring ${tileColours}`}
    >
      <div className="flex items-start gap-3">
        <div className="w-10 h-10 shrink-0 rounded-xl bg-sage-100 dark:bg-sage-900/40 flex items-center justify-center text-xl">
          📁
        </div>
        <div className="flex-1 min-w-0">
          <h3 className="font-display font-semibold text-gray-800 dark:text-gray-100 truncate" title={project.name}>
            {project.name}
          </h3>
          <p className="text-xs text-gray-500 dark:text-gray-400">
            {countLabel(project.model_count ?? 0, "model")} · {formatDate(project.created_at)}
          </p>
        </div>
        <button
          {...menuButtonProps}
          aria-label="Project menu"
          className="shrink-0 p-1.5 rounded-lg text-gray-400 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 focus-ring hover:bg-cream-100 dark:hover:bg-gray-700 transition-opacity"
        >
          <EllipsisVertical size={15} />
        </button>
        {menu && (
          <CardMenu anchor={menuButton} focusFirst={menu.byKeyboard} onClose={closeMenu}>
            {entry(
              onEdit,
              <Pen size={13} />,
              "Rename",
              "text-gray-600 hover:bg-cream-100 dark:text-gray-300 dark:hover:bg-gray-700",
            )}
            {entry(onDelete, <Trash2 size={13} />, "Delete", "text-red-500 hover:bg-red-50 dark:hover:bg-red-900/30")}
          </CardMenu>
        )}
      </div>
    </div>
  );
}
