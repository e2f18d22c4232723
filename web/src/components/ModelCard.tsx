import { memo, useCallback, useEffect, useState, type ReactNode } from "react";
import { EllipsisVertical, ExternalLink, Eye, Pen, Trash2 } from "lucide-react";
import type { Model } from "../api/types";
import { activateOnKey } from "../lib/activateOnKey";
import { assetUrl } from "../lib/assetUrl";
import { classNames } from "../lib/classNames";
import { fileKindOf } from "../lib/fileKinds";
import { formatRelativeDate } from "../lib/format";
import { tooLargeToPreview, useImageCheck } from "../lib/imageCheck";
import { pictureUrl } from "../lib/pictureUrl";
import { renderOf, useRenderedPicture } from "../lib/renderedPicture";
import { SvgCardImage } from "./SvgCardImage";
import { categoryBadge } from "./categoryBadges";
import { CardMenu, useCardMenu } from "./CardMenu";

export interface ModelCardProps {
  model: Model;
  /** How many files the card stands for; a badge shows above 1. */
  fileCount?: number;
  selected?: boolean;
  onClick?: () => void;
  onEdit?: (model: Model) => void;
  onOpen?: (model: Model) => void;
  onOpenInViewer?: (model: Model) => void;
  onDelete?: (model: Model) => void;
}

/** Card pictures the helper draws are drawn for a box of this many pixels. */
const cardPictureBox = 384;

const menuEntryClasses =
  "w-full flex items-center gap-2 px-3 py-2 text-sm hover:bg-[var(--mw-elevated)] transition-colors";

// Memoised: a grid of thousands re-renders only the cards whose props changed.
export const ModelCard = memo(function ModelCard({
  model,
  fileCount,
  selected,
  onClick,
  onEdit,
  onOpen,
  onOpenInViewer,
  onDelete,
}: ModelCardProps) {
  const { menu, anchor: menuButton, close: closeMenu, button: menuButtonProps } = useCardMenu();
  const [pictureFailed, setPictureFailed] = useState(false);
  const pictureFails = useCallback(() => setPictureFailed(true), []);
  const badge = categoryBadge(model.category);

  const entry = (
    callback: ((model: Model) => void) | undefined,
    icon: ReactNode,
    text: string,
    colour = "text-[var(--mw-text-muted)]",
  ) =>
    callback && (
      <button
        type="button"
        className={classNames(menuEntryClasses, colour)}
        role="menuitem"
        onClick={() => {
          closeMenu();
          callback(model);
        }}
      >
        {icon}
        {text}
      </button>
    );

  return (
    <div
      className={classNames(
        "group relative rounded-xl overflow-hidden cursor-pointer transition-all duration-200 focus-ring",
        "bg-[var(--mw-card)] border",
        selected
          ? "border-[var(--mw-accent)] shadow-[0_0_0_1px_var(--mw-accent)]"
          : "border-[var(--mw-border)] hover:border-[var(--mw-border-sub)] hover:-translate-y-0.5 hover:shadow-xl",
      )}
      role="button"
      tabIndex={0}
      aria-label={model.name}
      onClick={onClick}
      onKeyDown={activateOnKey(onClick)}
    >
      <div className="relative aspect-[4/3] bg-[var(--mw-elevated)] flex items-center justify-center overflow-hidden">
        <CardPicture model={model} failed={pictureFailed} onFail={pictureFails} />
        <span
          className={classNames(
            "absolute top-2 left-2 px-1.5 py-0.5 rounded text-[10px] font-bold uppercase",
            badge.cls,
          )}
        >
          {badge.label}
        </span>
        <button
          {...menuButtonProps}
          aria-label="Model actions"
          className="absolute top-2 right-2 p-1 bg-black/50 rounded-lg opacity-0 group-hover:opacity-100 focus-visible:opacity-100 focus-ring transition-opacity"
        >
          <EllipsisVertical size={13} className="text-white" />
        </button>
        {menu && (
          <CardMenu anchor={menuButton} focusFirst={menu.byKeyboard} onClose={closeMenu}>
            {entry(onEdit, <Pen size={13} />, " Edit")}
            {entry(onOpen, <ExternalLink size={13} />, " Open file")}
            {entry(onOpenInViewer, <Eye size={13} />, " Open in Vandrel 3D Viewer")}
            {entry(onDelete, <Trash2 size={13} />, " Delete", "text-red-500")}
          </CardMenu>
        )}
        {fileCount !== undefined && fileCount > 1 && (
          <span className="absolute bottom-2 right-2 px-2 py-0.5 rounded-lg text-[10px] font-semibold bg-[var(--mw-accent)] text-black">
            {fileCount} files
          </span>
        )}
        {selected && (
          <span className="absolute bottom-2 left-2 w-5 h-5 bg-[var(--mw-accent)] rounded-full flex items-center justify-center">
            <span className="text-black text-[10px] font-bold">✓</span>
          </span>
        )}
      </div>
      <div className="p-3">
        <p className="font-medium text-sm text-[var(--mw-text)] truncate leading-tight mb-1" title={model.name}>
          {model.name}
        </p>
        <p className="text-[var(--mw-text-dim)] text-xs">{formatRelativeDate(model.created_at)}</p>
      </div>
    </div>
  );
});

interface CardPictureProps {
  model: Model;
  failed: boolean;
  onFail: () => void;
}

// First match wins: the thumbnail, the raster file itself, the SVG drawing, the extension.
// After a failed picture only the last two remain.
function CardPicture({ model, failed, onFail }: CardPictureProps) {
  const thumbnail = fileKindOf(model.extension)?.thumbnail;
  const placeholder = (note?: string) => (
    <div className="flex flex-col items-center gap-1.5" title={note}>
      <div className="flex items-center justify-center w-12 h-12 rounded-lg bg-[var(--mw-elevated)]">
        <span className="text-sm font-mono text-[var(--mw-text-dim)]">.{model.extension}</span>
      </div>
      {note && <span className="text-[11px] text-[var(--mw-text-dim)]">{note}</span>}
    </div>
  );
  if (!failed && (model.thumbnail_path || thumbnail === "file")) {
    const src = model.thumbnail_path
      ? pictureUrl(model.thumbnail_path, model.updated_at)
      : assetUrl(model.file_path);
    return <CheckedPicture src={src} alt={model.name} onFail={onFail} placeholder={placeholder} />;
  }
  if (thumbnail === "drawn")
    return (
      <SvgCardImage filePath={model.file_path} alt={model.name} version={model.updated_at} placeholder={placeholder} />
    );
  return placeholder();
}

interface CheckedPictureProps {
  src: string;
  alt: string;
  onFail: () => void;
  placeholder: (note?: string) => ReactNode;
}

// A cover is the user's own file, copied as it was: it is bounded like the file itself.
function CheckedPicture({ src, alt, onFail, placeholder }: CheckedPictureProps) {
  const check = useImageCheck(src);
  // A picture whose side chunks may inflate is shown as the helper draws it, for the card's size.
  const drawn = useRenderedPicture(check === "render" ? renderOf(src, cardPictureBox) : "", src);
  const unshown =
    check === "unreadable" ||
    check === "missing" ||
    (check === "render" && (drawn.state === "unreadable" || drawn.state === "missing"));
  // Such a picture fails as a broken one would: the card falls back to what comes next.
  useEffect(() => {
    if (unshown) onFail();
  }, [unshown, onFail]);
  if (check === "too large" || drawn.state === "too large") return placeholder(tooLargeToPreview);
  if (check === "render" && drawn.state === "drawn")
    return <img src={drawn.url} alt={alt} decoding="async" className="w-full h-full object-cover" onError={onFail} />;
  if (check !== "fits") return placeholder();
  return (
    <img src={src} alt={alt} loading="lazy" decoding="async" className="w-full h-full object-cover" onError={onFail} />
  );
}
