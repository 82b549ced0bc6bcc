function dropPoints(conn, key, pieces)
% Removes X and its PIECES chunks (those not yet joined) from a server that
% may still be reached.
  if connectionOpen(conn)
    try
      quietly(@() reval(sprintf(['for blockknn_name = [{''%s''}, arrayfun(@(c) sprintf(''%s_%%d'', c), 1:%d, ''UniformOutput'', false)], ', ...
                                 'if isappdata(0, blockknn_name{1}), rmappdata(0, blockknn_name{1}); end, end; ', ...
                                 'clear blockknn_name;'], key, key, pieces), conn));
    catch
    end
  end
end
