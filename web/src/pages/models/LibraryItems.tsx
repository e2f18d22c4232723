import { memo, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import type { Model } from "../../api/types";
import { ModelCard } from "../../components/ModelCard";
import { ModelListRow } from "../../components/ModelListRow";
import type { ModelGroup } from "./groupByProject";
import { opensInViewer } from "../../lib/opensInViewer";
import { gridTemplate } from "../../lib/useColumnCount";

/** What a card or row can do; the object stays the same for the page's lifetime. */
export interface GroupActions {
  /** A project group opens its page; a model without project toggles the selection. */
  activate(group: ModelGroup): void;
  edit(model: Model): void;
  open(model: Model): void;
  openInViewer(model: Model): void;
  delete(model: Model): void;
}

export type ViewMode = "grid" | "list";

interface LibraryItemsProps {
  groups: ModelGroup[];
  viewMode: ViewMode;
  /** Grid columns, as the content area's width gives them. */
  gridColumns: number;
  projectNames: Map<string, string>;
  selectedId: string | null;
  viewerAvailable: boolean;
  actions: GroupActions;
  scrollRef: RefObject<HTMLElement>;
}

export const gridGap = 16;
const listGap = 8;
const captionHeight = 63; // the card's name and date below its 4:3 picture, with its border
const rowHeight = 62;

/**
 * Only the rows on screen (and a few around them) are in the document, so a vault of
 * 100,000 models renders a few dozen cards.
 */
export function LibraryItems({
  groups,
  viewMode,
  gridColumns,
  projectNames,
  selectedId,
  viewerAvailable,
  actions,
  scrollRef,
}: LibraryItemsProps) {
  const columns = viewMode === "grid" ? gridColumns : 1;
  const listRef = useRef<HTMLDivElement>(null);
  const [listTop, setListTop] = useState(0);
  useLayoutEffect(() => setListTop(listRef.current?.offsetTop ?? 0), []);

  const virtualizer = useVirtualizer({
    count: Math.ceil(groups.length / columns),
    getScrollElement: () => scrollRef.current,
    estimateSize: () => {
      if (viewMode === "list") return rowHeight;
      const width = (scrollRef.current?.clientWidth ?? 1000) - 48;
      return ((width - (columns - 1) * gridGap) / columns) * 0.75 + captionHeight;
    },
    gap: viewMode === "grid" ? gridGap : listGap,
    overscan: 2,
    scrollMargin: listTop,
  });
  // Estimates depend on the view and the column count; measured sizes follow by themselves.
  useLayoutEffect(() => virtualizer.measure(), [virtualizer, viewMode, columns]);

  return (
    <div ref={listRef} className="relative" style={{ height: virtualizer.getTotalSize() }}>
      {virtualizer.getVirtualItems().map((row) => {
        const rowGroups = groups.slice(row.index * columns, (row.index + 1) * columns);
        return (
          <div
            key={row.key}
            data-index={row.index}
            ref={virtualizer.measureElement}
            className={
              viewMode === "grid"
                ? "absolute left-0 top-0 w-full grid gap-4"
                : "absolute left-0 top-0 w-full flex flex-col gap-2 [container-type:inline-size]"
            }
            style={{
              transform: `translateY(${row.start - virtualizer.options.scrollMargin}px)`,
              ...(viewMode === "grid" && { gridTemplateColumns: gridTemplate(columns) }),
            }}
          >
            {rowGroups.map((group) =>
              viewMode === "grid" ? (
                <LibraryCard
                  key={group.model.id}
                  group={group}
                  projectName={group.projectId ? projectNames.get(group.projectId) : undefined}
                  selected={group.model.id === selectedId}
                  viewerAvailable={viewerAvailable}
                  actions={actions}
                />
              ) : (
                <LibraryRow
                  key={group.model.id}
                  group={group}
                  selected={group.model.id === selectedId}
                  actions={actions}
                />
              ),
            )}
          </div>
        );
      })}
    </div>
  );
}

interface LibraryCardProps {
  group: ModelGroup;
  projectName: string | undefined;
  selected: boolean;
  viewerAvailable: boolean;
  actions: GroupActions;
}

// A project group's card shows the project's name, while its menu acts on the representative
// as loaded, with its own name.
const LibraryCard = memo(function LibraryCard({
  group,
  projectName,
  selected,
  viewerAvailable,
  actions,
}: LibraryCardProps) {
  const representative = group.model;
  const shown = useMemo(
    () => (projectName === undefined ? representative : { ...representative, name: projectName }),
    [representative, projectName],
  );
  const offerViewer = viewerAvailable && !group.projectId && opensInViewer(representative);
  return (
    <ModelCard
      model={shown}
      fileCount={group.count}
      selected={selected}
      onClick={() => actions.activate(group)}
      onEdit={() => actions.edit(representative)}
      onOpen={() => actions.open(representative)}
      onOpenInViewer={offerViewer ? () => actions.openInViewer(representative) : undefined}
      onDelete={() => actions.delete(representative)}
    />
  );
});

interface LibraryRowProps {
  group: ModelGroup;
  selected: boolean;
  actions: GroupActions;
}

const LibraryRow = memo(function LibraryRow({ group, selected, actions }: LibraryRowProps) {
  return (
    <ModelListRow
      model={group.model}
      count={group.count}
      selected={selected}
      onClick={() => actions.activate(group)}
      onEdit={actions.edit}
      onDelete={actions.delete}
    />
  );
});
