export interface InfoRowProps {
  label: string;
  value: string;
}

export function InfoRow({ label, value }: InfoRowProps) {
  return (
    <div className="flex items-start gap-2">
      <span className="w-16 shrink-0 text-xs text-gray-500 dark:text-gray-400">{label}</span>
      <span className="text-xs text-gray-700 dark:text-gray-300 break-all">{value}</span>
    </div>
  );
}
