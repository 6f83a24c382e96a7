// The list pieces every screen builds its results from.
export { TriStateCheckbox, type TickState } from "./TriStateCheckbox";
export { FileRow, RowAction } from "./FileRow";
export { VirtualList } from "./VirtualList";
export { ListDialog, type ListColumn } from "./ListDialog";
export { OperationBar } from "./OperationBar";
export { tickState, togglePath, toggleTogether } from "./selection";
export {
  deleteOutcome, deleteToast, type CleanupEntry, type DeleteOutcome, type DeleteResult, type FailedFile,
} from "./deleteResult";
import "./lists.css";
